// An override of the root object's member. Really dead: staleCartLabel.
class Cart {
  final int count;
  Cart(this.count);

  @override
  String toString() => 'cart $count';

  String staleCartLabel() => 'cart';
}

void main() {
  print(Cart(1));
}
