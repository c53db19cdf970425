class Base < Grape::API::Instance
  helpers do
    def current_user; end
  end
end
