import Foundation

enum OrderEndpoint {
    case list
    case detail(id: String)
    case cancel(id: String)

    var urlPrefixComponent: String {
        return "/api/v1"
    }

    var path: String {
        switch self {
        case .list: return "/orders"
        case .detail(let id): return "/orders/\(id)"
        case .cancel(let id): return "/orders/\(id)/cancel"
        }
    }

    var method: HTTPMethod {
        switch self {
        case .cancel: return .delete
        default: return .get
        }
    }
}
