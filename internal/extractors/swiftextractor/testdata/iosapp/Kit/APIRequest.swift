import Foundation

public struct APIRequest {
    let urlPathComponent: String
    let urlPrefixComponent = "/api/v2"
    var method: HTTPMethod = .get
}

public enum HTTPMethod: String {
    case get, post, delete
}

public final class Bootstrap {
    public static func configure() {}
}
