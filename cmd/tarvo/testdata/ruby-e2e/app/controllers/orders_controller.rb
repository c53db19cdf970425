class OrdersController < ApplicationController
  def index
    @item_counts = {}
    Order.where(account_id: current_account_id).each do |order|
      @item_counts[order.id] = order.items.size
    end
  end

  private

  def current_account_id
    session[:account_id]
  end
end
