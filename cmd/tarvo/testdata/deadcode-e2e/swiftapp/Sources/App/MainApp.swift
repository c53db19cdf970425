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
        Text(routing.title)
    }
}

struct Routing {
    var title = "home"
}

// Really dead: nothing names it.
func formatLegacyBadge(_ count: Int) -> String {
    return "\(count)"
}
