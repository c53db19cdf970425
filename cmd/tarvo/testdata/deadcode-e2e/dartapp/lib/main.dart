import 'shortcuts.dart';

void main() {
  print(shortcuts.length);
}
