Rails.application.routes.draw do
  resources :orders, only: [:index]

  namespace :admin do
    resources :photos
    resources :reports, only: [:index]
  end
end
