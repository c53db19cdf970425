module OrdersHelper
  def order_label(order)
    "##{order.id} (#{order.line_items.size} items)"
  end
end
