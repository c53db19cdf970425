package acme

// A companion's apply and overrides. Really dead: Price.stalePriceTag.
class Price(val cents: Int) {
  override def toString: String = s"$cents"

  def stalePriceTag(): String = "tag"
}

object Price {
  def apply(cents: Int): Price = new Price(cents)
}

object Main {
  import Conversions._

  def main(args: Array[String]): Unit = println(Price(1))
}
