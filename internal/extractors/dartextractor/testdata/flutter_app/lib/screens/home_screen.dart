import 'package:flutter/material.dart';
import '../services/user_service.dart';

class HomeScreen extends StatefulWidget {
  const HomeScreen({super.key});

  @override
  State<HomeScreen> createState() => _HomeScreenState();
}

class _HomeScreenState extends State<HomeScreen> with SingleTickerProviderStateMixin {
  final UserService service = UserService();

  @override
  Widget build(BuildContext context) {
    final names = service.names();
    return ListView(children: [
      for (final n in names) Text(n),
      if (names.isEmpty) const Text('none'),
    ]);
  }
}
