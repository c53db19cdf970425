import 'package:core/core.dart';
import 'package:core/src/repo.dart' as repo;
import 'package:collection/collection.dart';
import 'package:workspace/tool.dart';

class Panel {
  final Repo source;
  Panel(this.source);
  Future<String> show() => source.fetch('panel.txt');
}
