export 'src/repo.dart';
