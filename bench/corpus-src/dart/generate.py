#!/usr/bin/env python3
"""Writes the Dart extractor's benchmark corpus: a seeded, generated Flutter
monorepo (no package of Debian or npm ships Dart sources to read).

    generate.py OUT_DIR

The same seed gives the same bytes on every machine. The corpus holds pub
packages of widgets, state classes, view models, services with http and dio
calls, repositories with loops and iterator closures, drift tables,
go_router trees, retrofit interfaces, classes with many members, a few
files of several MB (one of them generated code without a generated
suffix, which is parsed like any other), some .g.dart files that the
extractor skips, and under lib/shapes/ the shapes that once cost a
declaration (FFI structs through a prefixed import, null-aware elements).
"""

import os
import random
import sys

SEED = 20261217
PACKAGES = 12
FILES_PER_PACKAGE = 260


def ident(rng, prefix):
    words = ["user", "order", "cart", "item", "profile", "session", "invoice", "report", "note", "task",
             "message", "payment", "address", "review", "product", "catalog", "ticket", "event"]
    return prefix + "".join(w.capitalize() for w in rng.sample(words, 2))


def widget_file(rng, pkg, n):
    name = ident(rng, "W") + str(n)
    out = [
        "import 'package:flutter/material.dart';",
        "import 'package:%s/src/services/service_%d.dart';" % (pkg, n % 17),
        "",
        "class %s extends StatefulWidget {" % name,
        "  const %s({super.key, required this.title});" % name,
        "  final String title;",
        "",
        "  @override",
        "  State<%s> createState() => _%sState();" % (name, name),
        "}",
        "",
        "class _%sState extends State<%s> with SingleTickerProviderStateMixin {" % (name, name),
        "  final List<String> _items = [];",
        "  bool _loading = false;",
        "",
    ]
    for m in range(rng.randint(4, 9)):
        out += [
            "  Future<void> load%d() async {" % m,
            "    setState(() => _loading = true);",
            "    final data = await Service%d().fetchAll%d();" % (n % 17, m % 5),
            "    for (final d in data) {",
            "      if (d.isNotEmpty && !_items.contains(d)) {",
            "        _items.add(d);",
            "      } else if (d.length > %d) {" % rng.randint(3, 40),
            "        debugPrint('skip $d');",
            "      }",
            "    }",
            "    setState(() => _loading = false);",
            "  }",
            "",
        ]
    out += [
        "  @override",
        "  Widget build(BuildContext context) {",
        "    if (_loading) return const Center(child: CircularProgressIndicator());",
        "    return Scaffold(",
        "      appBar: AppBar(title: Text(widget.title)),",
        "      body: ListView(children: [",
        "        for (final item in _items) ListTile(title: Text(item), onTap: () => load0()),",
        "        if (_items.isEmpty) const Text('empty'),",
        "      ]),",
        "      floatingActionButton: FloatingActionButton(onPressed: () {",
        "        _items.where((i) => i.length > 2).forEach((i) => debugPrint(i));",
        "      }),",
        "    );",
        "  }",
        "}",
        "",
        "class %sTile extends StatelessWidget {" % name,
        "  const %sTile(this.label, {super.key});" % name,
        "  final String label;",
        "  @override",
        "  Widget build(BuildContext context) => Card(child: Text(label));",
        "}",
    ]
    return "\n".join(out) + "\n"


def service_file(rng, pkg, n):
    out = [
        "import 'dart:convert';",
        "import 'package:http/http.dart' as http;",
        "import 'package:dio/dio.dart';",
        "",
        "class Service%d {" % n,
        "  final Dio _dio = Dio();",
        "  final http.Client httpClient = http.Client();",
        "  static const String base = 'https://api%d.example.com';" % n,
        "",
    ]
    for m in range(5):
        res = ident(rng, "").lower()
        out += [
            "  Future<List<String>> fetchAll%d() async {" % m,
            "    final r = await http.get(Uri.parse('https://api%d.example.com/v%d/%s?page=1'));" % (n, m, res),
            "    final list = (jsonDecode(r.body) as List).map((e) => e.toString()).toList();",
            "    await _dio.post('/v%d/%s/seen', data: {'n': list.length});" % (m, res),
            "    await httpClient.get(Uri.https('api%d.example.com', '/v%d/%s/count'));" % (n, m, res),
            "    return list;",
            "  }",
            "",
        ]
    for m in range(rng.randint(6, 14)):
        out += [
            "  int compute%d(List<int> xs, int limit) {" % m,
            "    var total = 0;",
            "    for (var i = 0; i < xs.length; i++) {",
            "      final v = xs[i] ?? 0;",
            "      total += v > limit ? limit : v;",
            "      while (total > %d && limit > 0) { total -= limit; }" % rng.randint(100, 9999),
            "    }",
            "    switch (total % 3) {",
            "      case 0: return total;",
            "      case 1: return compute%d(xs.sublist(1), limit - 1);" % m,
            "      default: return [1, 2, 3].fold(total, (a, b) => a + b);",
            "    }",
            "  }",
            "",
        ]
    out.append("}")
    return "\n".join(out) + "\n"


def repository_file(rng, pkg, n):
    out = [
        "import 'package:drift/drift.dart';",
        "import 'package:cloud_firestore/cloud_firestore.dart';",
        "",
    ]
    for t in range(3):
        name = ident(rng, "") + "Rows" + str(t)
        out += [
            "class %s%d extends Table {" % (name, n),
            "  IntColumn get id => integer().autoIncrement()();",
            "  TextColumn get title => text().withLength(min: 1, max: %d)();" % rng.randint(20, 200),
            "  DateTimeColumn get createdAt => dateTime()();",
            "}",
            "",
        ]
    out += [
        "class Repository%d {" % n,
        "  final FirebaseFirestore db = FirebaseFirestore.instance;",
        "",
    ]
    for m in range(rng.randint(8, 16)):
        out += [
            "  Future<void> sync%d(String uid, List<Map<String, dynamic>> rows) async {" % m,
            "    final col = db.collection('users').doc(uid).collection('items%d');" % m,
            "    rows.forEach((row) async {",
            "      if (row['deleted'] == true || row['id'] == null) return;",
            "      await col.doc(row['id'] as String).set(row);",
            "    });",
            "    final snapshot = await db.collection('audit%d').get();" % (m % 4),
            "    for (final doc in snapshot.docs) { await doc.reference.delete(); }",
            "  }",
            "",
        ]
    out.append("}")
    return "\n".join(out) + "\n"


def router_file(rng, pkg, n):
    out = [
        "import 'package:flutter/widgets.dart';",
        "import 'package:go_router/go_router.dart';",
        "",
        "class Routes%d {" % n,
        "  static const String home = '/home%d';" % n,
        "  static const String detail = 'detail';",
        "}",
        "",
        "final router%d = GoRouter(routes: [" % n,
    ]
    for r in range(rng.randint(6, 12)):
        out += [
            "  GoRoute(",
            "    path: '/section%d_%d',"% (n, r),
            "    builder: (context, state) => const Screen%d(),"% r,
            "    routes: [",
            "      GoRoute(path: 'list', builder: (context, state) => const ListScreen%d()),"% r,
            "      GoRoute(path: Routes%d.detail, builder: (c, s) => const DetailScreen%d()),"% (n, r),
            "      ShellRoute(routes: [GoRoute(path: 'tab%d', pageBuilder: (c, s) => NoTransitionPage(child: Tab%d()))]),"% (r, r),
            "    ],",
            "  ),",
        ]
    out += ["  GoRoute(path: Routes%d.home, builder: (c, s) => const HomeScreen()),"% n, "]);"]
    return "\n".join(out) + "\n"


def api_file(rng, pkg, n):
    out = [
        "import 'package:retrofit/retrofit.dart';",
        "import 'package:dio/dio.dart';",
        "",
        "@RestApi()",
        "abstract class Api%d {" % n,
        "  factory Api%d(Dio dio) = _Api%d;" % (n, n),
        "",
    ]
    for m in range(rng.randint(5, 12)):
        verb = rng.choice(["GET", "POST", "PUT", "DELETE", "PATCH"])
        out += [
            "  @%s('/api%d/resource%d/{id}')" % (verb, n, m),
            "  @Headers({'Accept': 'application/json'})",
            "  Future<Object> call%d(@Path('id') String id, @Body() Map<String, dynamic> body);" % m,
            "",
        ]
    out.append("}")
    return "\n".join(out) + "\n"


def model_file(rng, pkg, n):
    name = ident(rng, "M") + str(n)
    out = ["class %s {" % name]
    for f in range(rng.randint(20, 60)):
        out.append("  final String field%d;" % f)
    out.append("  const %s({%s});" % (name, ", ".join("required this.field%d" % f for f in range(20))))
    out += [
        "  factory %s.fromJson(Map<String, dynamic> json) => %s(%s);" % (
            name, name, ", ".join("field%d: json['f%d'] as String" % (f, f) for f in range(20))),
        "  Map<String, dynamic> toJson() => {%s};" % ", ".join("'f%d': field%d" % (f, f) for f in range(20)),
        "}",
        "",
        "enum %sKind { %s }" % (name, ", ".join("k%d" % k for k in range(rng.randint(3, 12)))),
    ]
    return "\n".join(out) + "\n"


def generated_file(rng, n):
    lines = ["// GENERATED CODE - DO NOT MODIFY BY HAND", "part of 'model_%d.dart';" % n, ""]
    for i in range(400):
        lines.append("Map<String, dynamic> _$Gen%dToJson%d(Object o) => <String, dynamic>{'a': o, 'b': %d};" % (n, i, i))
    return "\n".join(lines) + "\n"


def big_messages_file(rng, index, target):
    # Generated code without a generated suffix: parsed like any other.
    lines = ["// Generated localisations.", "class Messages%d {" % index]
    i = 0
    size = 0
    while size < target:
        line = "  static const String msg%d = 'Message number %d for the %s screen';" % (i, i, ident(rng, "").lower())
        lines.append(line)
        size += len(line) + 1
        i += 1
    lines += ["}", ""]
    return "\n".join(lines)


def big_class_file(rng, index, target):
    lines = ["import 'dart:io';", "", "class Huge%d {" % index]
    i = 0
    size = 0
    while size < target:
        body = [
            "  Future<int> op%d(List<int> xs) async {" % i,
            "    var s = 0;",
            "    for (final x in xs) { if (x > %d) s += x; }" % (i % 97),
            "    if (s == %d) await File('f%d.txt').readAsString();" % (i, i),
            "    return op%d(xs) + s;" % (i + 1),
            "  }",
        ]
        lines += body
        size += sum(len(b) + 1 for b in body)
        i += 1
    lines += ["}", ""]
    return "\n".join(lines)


# Shapes that once cost a declaration or a call, written once after the
# seeded files (no draw of the seed, so those keep their bytes): FFI
# structs through a prefixed import and null-aware elements (Dart 3.8).
SHAPES = {
    "lib/shapes/ffi_structs.dart": """import 'dart:ffi' as ffi;
import 'package:ffi/ffi.dart';

final class Stats extends ffi.Struct {
  @ffi.Int32()
  external int counters;

  external ffi.Pointer<Utf8> name;
}

final class PlainStats extends Struct {
  @Int32()
  external int counters;
}

int statsCounters(ffi.Pointer<Stats> p) => p.ref.counters;
""",
    "lib/shapes/null_aware.dart": """import 'package:flutter/widgets.dart';

Widget? maybeBadge(bool show) => show ? const Text('new') : null;

class ShapesPage extends StatelessWidget {
  const ShapesPage({super.key, this.note});

  final String? note;

  @override
  Widget build(BuildContext context) {
    return Column(children: [const Text('title'), ?maybeBadge(note != null), const Align()]);
  }

  Map<String, String> labels() => {'a': 'b', ?note: 'note'};
}
""",
}


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: generate.py OUT_DIR\n")
        return 2
    out = sys.argv[1]
    rng = random.Random(SEED)
    write(os.path.join(out, "pubspec.yaml"), "name: bench_app\nenvironment:\n  sdk: '>=3.0.0 <4.0.0'\n")
    makers = [widget_file, widget_file, service_file, repository_file, router_file, api_file, model_file,
              model_file]
    for p in range(PACKAGES):
        pkg = "feature_%02d" % p
        base = os.path.join(out, "packages", pkg)
        write(os.path.join(base, "pubspec.yaml"), "name: %s\n" % pkg)
        for n in range(FILES_PER_PACKAGE):
            maker = makers[n % len(makers)]
            sub = maker.__name__.replace("_file", "")
            write(os.path.join(base, "lib", "src", sub + "s", "%s_%d.dart" % (sub, n)), maker(rng, pkg, n))
            if maker is model_file and n % 3 == 0:
                write(os.path.join(base, "lib", "src", sub + "s", "%s_%d.g.dart" % (sub, n)), generated_file(rng, n))
    for i in range(2):
        write(os.path.join(out, "lib", "generated", "messages_%d.dart" % i), big_messages_file(rng, i, 3_000_000))
    write(os.path.join(out, "lib", "huge", "huge_0.dart"), big_class_file(rng, 0, 4_000_000))
    write(os.path.join(out, "lib", "main.dart"),
          "import 'package:flutter/material.dart';\n\nvoid main() => runApp(const MaterialApp(routes: {'/': null}));\n")
    for rel, text in SHAPES.items():
        write(os.path.join(out, rel), text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
