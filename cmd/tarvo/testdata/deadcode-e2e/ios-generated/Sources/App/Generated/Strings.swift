// swiftlint:disable all
// Generated using SwiftGen — https://github.com/SwiftGen/SwiftGen

import Foundation

internal enum L10n {
  internal static let title = L10n.tr("Localizable", "title")
  private static func tr(_ table: String, _ key: String) -> String { return key }
}
internal final class BundleToken {}
