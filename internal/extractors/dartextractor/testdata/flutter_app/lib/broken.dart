import 'package:app/models/user.dart';

class Broken {
  void ok() { print('ok'); }
  void bad( { ;
}

void after() {}
