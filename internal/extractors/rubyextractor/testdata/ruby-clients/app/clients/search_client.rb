class SearchClient
  def initialize
    @base_url = ENV["SEARCH_API_URL"]
  end

  def call_api(path:, params: {})
    Typhoeus::Request.new(
      "#{@base_url}#{path}",
      method: :get,
      params: params
    ).run
  end

  def products(q)
    call_api(path: "/products", params: { q: q })
  end

  def product(id)
    call_api(path: "/products/#{id}")
  end
end
