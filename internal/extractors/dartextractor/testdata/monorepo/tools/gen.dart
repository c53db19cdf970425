import '../packages/core/lib/core.dart';

void main() => loadConfig();
