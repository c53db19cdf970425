# The root object's members. Really dead: stale_invoice_total.
class Invoice
  def to_s
    "invoice"
  end

  def ==(other)
    other.is_a?(Invoice)
  end

  def stale_invoice_total
    0
  end
end

puts Invoice.new
