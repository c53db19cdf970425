import 'package:drift/drift.dart';

class TaskItems extends Table {
  IntColumn get id => integer().autoIncrement()();
  TextColumn get title => text()();
}

class Tags extends Table {
  @override
  String get tableName => 'tag_list';
  TextColumn get label => text()();
}

class NotATable {
  final int x = 1;
}
