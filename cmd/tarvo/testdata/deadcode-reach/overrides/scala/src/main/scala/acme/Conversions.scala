package acme

// Implicits, which the compiler finds by their type where one fits: a
// conversion and an instance. Really dead:
// Conversions.staleCentsLabel, a plain method nothing calls.
object Conversions {
  implicit def centsToPrice(cents: Int): Price = new Price(cents)

  implicit val priceOrdering: Ordering[Price] = Ordering.by(_.cents)

  def staleCentsLabel(cents: Int): String = s"$cents c"
}
