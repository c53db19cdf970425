import SwiftUI
import UIKit

// The program's entry point, previews and a target action. Really dead:
// LegacyBadgeView and ShopTool.staleToolName.
@main
struct ShopTool {
    static func main() {
        print(Screen())
    }

    @available(*, deprecated)
    @discardableResult
    static func staleToolName() -> String {
        return "tool"
    }
}

final class Screen: UIViewController {
    @IBAction func saveTapped(_ sender: Any) {}
}

struct BadgeView: View {
    var body: some View { Text("new") }
}

struct BadgeView_Previews: PreviewProvider {
    static var previews: some View { BadgeView() }
}

struct PriceView: View {
    var body: some View { Text("1") }
}

#Preview {
    PriceView()
}

struct LegacyBadgeView: View {
    var body: some View { Text("old") }
}
