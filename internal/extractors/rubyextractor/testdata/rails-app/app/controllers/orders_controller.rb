class OrdersController < ApplicationController
  def index
    @orders = Order.recent.includes(:line_items)
  end

  def show
    @order = Order.find(params[:id])
    InvoiceJob.perform_later(@order.id)
  end
end
