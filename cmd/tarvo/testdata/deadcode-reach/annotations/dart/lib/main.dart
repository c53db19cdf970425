import 'package:meta/meta.dart';

// A callback the engine calls by its entry-point pragma. Really dead:
// staleDartCounter.
@pragma('vm:entry-point')
void backgroundCallback() {}

@visibleForTesting
int staleDartCounter() => 0;

void main() {}
