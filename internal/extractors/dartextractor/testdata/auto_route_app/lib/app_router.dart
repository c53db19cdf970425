import 'package:auto_route/auto_route.dart';

@AutoRouterConfig()
class AppRouter extends RootStackRouter {
  @override
  List<AutoRoute> get routes => [
        AutoRoute(page: HomeRoute.page, initial: true),
        AutoRoute(page: UserProfileRoute.page, children: [
          AutoRoute(page: OrdersRoute.page, path: 'orders'),
          AutoRoute(page: ReviewsRoute.page),
        ]),
        CustomRoute(page: SettingsRoute.page, path: '/settings'),
        AutoRoute(page: SplashScreen.page),
        RedirectRoute(path: '/old', redirectTo: '/', children: [AutoRoute(page: LegacyRoute.page)]),
      ];
}
