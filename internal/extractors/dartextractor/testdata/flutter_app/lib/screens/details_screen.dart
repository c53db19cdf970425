import 'package:flutter/material.dart';

class DetailsScreen extends StatelessWidget {
  const DetailsScreen({super.key});

  @override
  Widget build(BuildContext context) => const Text('details');
}

class CartScreen extends StatelessWidget {
  @override
  Widget build(BuildContext context) => const Text('cart');
}
