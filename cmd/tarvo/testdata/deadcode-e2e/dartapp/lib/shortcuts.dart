class Shortcut {
  final String key;
  final bool Function(String) handler;
  const Shortcut({required this.key, required this.handler});
}

class CellStyle {
  final bool bold = false;
}

bool _enterInTableCellHandler(String cell) {
  final CellStyle? style = null;
  return cell.isNotEmpty && style?.bold != true;
}

// Really dead: nothing names it.
bool _legacyTabHandler(String cell) {
  return cell.isEmpty;
}

final shortcuts = [
  Shortcut(key: 'enter', handler: _enterInTableCellHandler),
];
