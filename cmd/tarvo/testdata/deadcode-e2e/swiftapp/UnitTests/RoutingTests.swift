import XCTest
@testable import App

final class RoutingTests: XCTestCase {
    func testTitle() {
        XCTAssertEqual(Routing().title, "home")
    }

    func helperNobodyCalls() -> Int {
        return 1
    }
}
