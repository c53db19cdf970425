import SwiftUI

@main
struct ShopApp: App {
    var body: some Scene {
        WindowGroup { ProfileView(model: ProfileModel()) }
    }
}

let launchedAt = Date()
Bootstrap.configure()
