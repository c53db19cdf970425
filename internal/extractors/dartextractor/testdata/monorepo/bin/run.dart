import 'package:core/core.dart';

void main() {
  Repo().fetch('x');
}
