class Routes {
  static const String home = '/home';
  static const String settings = 'settings';
  static const String missing = '';
}
