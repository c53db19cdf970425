json.array! @orders do |order|
  json.extract! order, :id, :created_at
  json.total order.subtotal
end
