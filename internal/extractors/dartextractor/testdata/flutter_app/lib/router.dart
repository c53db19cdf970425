import 'package:flutter/widgets.dart';
import 'package:go_router/go_router.dart';
import 'routes.dart';
import 'screens/home_screen.dart';
import 'screens/details_screen.dart';

final router = GoRouter(
  routes: [
    GoRoute(
      path: '/',
      name: 'root',
      builder: (context, state) => const HomeScreen(),
      routes: [
        GoRoute(path: 'details', builder: (context, state) => const DetailsScreen()),
        GoRoute(path: Routes.settings, builder: (context, state) {
          return const DetailsScreen();
        }),
      ],
    ),
    ShellRoute(
      builder: (context, state, child) => Scaffold(body: child),
      routes: [
        GoRoute(path: Routes.home, builder: (context, state) => const HomeScreen()),
        GoRoute(path: '/shop', routes: [GoRoute(path: 'cart', pageBuilder: (c, s) => NoTransitionPage(child: CartScreen()))]),
        GoRoute(path: Routes.nowhere),
      ],
    ),
  ],
);
