class Shortcut {
  final String key;
  final bool Function(String) handler;
  const Shortcut({required this.key, required this.handler});
}

bool _enterInTableCellHandler(String cell) {
  return cell.isNotEmpty;
}

// Really dead: nothing names it.
bool _legacyTabHandler(String cell) {
  return cell.isEmpty;
}

final shortcuts = [
  Shortcut(key: 'enter', handler: _enterInTableCellHandler),
];
