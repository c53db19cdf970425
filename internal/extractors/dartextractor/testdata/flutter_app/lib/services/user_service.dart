import '../api/api_client.dart';
import '../models/user.dart';

class UserService {
  static final UserService instance = UserService();
  final ApiClient client;
  UserService({ApiClient? client}) : client = client ?? ApiClient(Dio());

  Future<List<User>> loadUsers() => client.fetchUsers();

  Future<int> count() async {
    final users = await loadUsers();
    var total = 0;
    for (var i = 0; i < users.length; i++) {
      if (users[i].name.isNotEmpty && total < 100) total++;
    }
    return total;
  }

  List<String> names() => [];
}
