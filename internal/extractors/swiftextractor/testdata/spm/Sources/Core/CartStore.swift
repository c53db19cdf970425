import Foundation

public protocol CartStore {
    func save(_ items: [Item])
}

public final class FileCartStore: CartStore {
    public func save(_ items: [Item]) {
        let data = try? Data(contentsOf: URL(fileURLWithPath: "/tmp/cart"))
        _ = data
    }
}
