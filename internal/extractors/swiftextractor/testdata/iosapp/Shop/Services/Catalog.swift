import Kit

struct Catalog {
    func products() -> APIRequest {
        return APIRequest(urlPathComponent: "products")
    }

    func favorite() -> APIRequest {
        return APIRequest(urlPathComponent: "favorites", method: .post)
    }
}
