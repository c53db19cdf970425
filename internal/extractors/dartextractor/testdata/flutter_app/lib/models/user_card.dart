part of 'user.dart';

class UserCard extends StatelessWidget {
  final User user;
  const UserCard(this.user, {super.key});

  @override
  Widget build(BuildContext context) => Text(user.name);
}
