import 'dart:convert';
import 'package:http/http.dart' as http;
import 'package:dio/dio.dart';
import '../models/user.dart';

class ApiClient {
  final Dio _dio;
  ApiClient(this._dio);

  Future<List<User>> fetchUsers() async {
    final response = await http.get(Uri.parse('https://api.example.com/users?page=1#top'));
    return (jsonDecode(response.body) as List).map((j) => User.fromJson(j)).toList();
  }

  Future<void> login(String name) async {
    await _dio.post('/auth/login', data: {'name': name});
  }

  Future<void> items() async {
    await http.get(Uri.https('api.example.com', '/items'));
    await http.get(Uri.parse('https://svc:s3cr3t@orders.example.com:8443/v1/orders'));
    final id = 7;
    await http.get(Uri.parse('https://api.example.com/users/$id'));
  }
}
