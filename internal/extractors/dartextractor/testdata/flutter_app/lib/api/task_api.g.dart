// GENERATED CODE - DO NOT MODIFY BY HAND
part of 'task_api.dart';

class _TaskApi implements TaskApi {
  _TaskApi(this._dio);
  final Dio _dio;
}
