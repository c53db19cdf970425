import SwiftUI
import UIKit

@main
struct MainApp: App {
    @UIApplicationDelegateAdaptor(AppDelegate.self) var appDelegate

    var body: some Scene {
        WindowGroup {
            ContentView()
        }
    }
}

final class AppDelegate: NSObject, UIApplicationDelegate {}

struct ContentView: View {
    @State private var routing: Routing = Routing()

    var body: some View {
        Text(routing.styled())
    }
}

struct Routing {
    var title = "home"

    func styled() -> String {
        let theme: Theme = .standard
        return theme.prefix + title
    }
}

struct Theme {
    static let standard = Theme(prefix: "# ")
    let prefix: String
}

// Really dead: nothing names it.
func formatLegacyBadge(_ count: Int) -> String {
    return "\(count)"
}
