import 'package:flutter_test/flutter_test.dart';
import 'package:app/main.dart';
import 'package:app/services/user_service.dart';

void main() {
  testWidgets('shows the app', (tester) async {
    await tester.pumpWidget(MyApp());
    expect(find.text('Hi'), findsOneWidget);
  });
  test('loads', () async {
    final api = MockApiClient();
    await UserService.instance.loadUsers();
    final svc = new UserService(client: api);
    expect(await svc.count(), 0);
  });
}
