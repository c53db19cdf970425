import Foundation
import Logging

public struct Item {
    public let name: String
    public let price: Int
}

public final class Cart {
    private var items: [Item] = []
    private let store: CartStore

    public init(store: CartStore) {
        self.store = store
    }

    public func add(_ item: Item) {
        items.append(item)
        persist()
    }

    public func total() -> Int {
        var sum = 0
        for item in items {
            sum += item.price
        }
        return sum
    }

    private func persist() {
        store.save(items)
    }
}
