import 'package:retrofit/retrofit.dart';
import 'package:dio/dio.dart';

part 'task_api.g.dart';

@RestApi(baseUrl: 'https://tasks.example.com')
abstract class TaskApi {
  factory TaskApi(Dio dio) = _TaskApi;

  @GET('/tasks/{id}')
  @Headers({'Accept': 'application/json'})
  Future<Task> getTask(@Path('id') String id);

  @POST('/tasks')
  Future<void> createTask(@Body() Task task);

  @Get('/ignored')
  Future<void> notAVerb();
}
