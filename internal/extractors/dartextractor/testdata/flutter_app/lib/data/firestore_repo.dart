import 'package:cloud_firestore/cloud_firestore.dart';

class FirestoreRepo {
  final FirebaseFirestore db = FirebaseFirestore.instance;

  Future<void> save(String uid, Map<String, dynamic> order) async {
    await db.collection('users').doc(uid).collection('orders').add(order);
    await db.collection('users').get();
  }
}
