import XCTest
@testable import Core

final class CartTests: XCTestCase {
    func testTotal() {
        let cart = Cart(store: FileCartStore())
        XCTAssertEqual(cart.total(), 0)
    }
}
