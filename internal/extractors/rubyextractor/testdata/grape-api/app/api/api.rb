class API < Grape::API
  prefix 'api'
  version 'v1', using: :path
  format :json

  resource :users do
    desc 'Returns a user'
    params do
      requires :id, type: Integer
    end
    get ':id' do
      User.find(params[:id])
    end

    post do
      User.create!(declared(params))
    end
  end

  mount Admin::API => '/admin'
  mount Status
end
