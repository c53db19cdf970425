library models;

import 'package:flutter/material.dart';

part 'user_card.dart';

class User {
  final String name;
  final int _age;
  const User(this.name, this._age);
  factory User.fromJson(Map<String, dynamic> json) => User(json['name'] as String, 0);
}

enum Status { active, _hidden }

typedef UserList = List<User>;
