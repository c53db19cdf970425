require "faraday"

class OrdersClient
  def initialize
    @conn = Faraday.new(url: ENV.fetch("ORDERS_SERVICE_URL"))
  end

  def user_orders(user_id)
    conn.get("/users/#{user_id}/orders?active=1")
  end

  def fetch(path, params = {})
    conn.get(path, params)
  end

  def order(id)
    fetch("/orders/#{id}")
  end

  def recent
    fetch(recent_url, limit: 5)
  end

  def status
    Faraday.get("/status")
  end

  private

  attr_reader :conn
end
