import Core

let cart = Cart(store: FileCartStore())
cart.add(Item(name: "tea", price: 3))
print(cart.total())
