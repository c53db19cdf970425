import Foundation

final class UserService {
    let baseURL = URL(string: "https://api.shop.example")!

    func createUser(name: String) {
        var request = URLRequest(url: baseURL.appendingPathComponent("users"))
        request.httpMethod = "POST"
        URLSession.shared.dataTask(with: request).resume()
    }
}
