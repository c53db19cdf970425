import SwiftUI
import Kit

struct ProfileView: View {
    @ObservedObject var model: ProfileModel
    #if DEBUG
    var debugLabel: String { model.debugName() }
    #endif

    var body: some View {
        Text(model.name)
    }
}

final class ProfileModel: ObservableObject {
    @Published var name: String = ""
    let service: UserService = UserService()

    func debugName() -> String { "debug" }

    func save() {
        service.createUser(name: name)
    }
}
