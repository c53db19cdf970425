import 'dart:io';

class Repo {
  Future<String> load(String path) => File(path).readAsString();
  Future<String> fetch(String path) async => load(path);
}

String loadConfig() => Repo().load('config.json').toString();
