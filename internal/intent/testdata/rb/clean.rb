# The shop's architecture.
architecture do
  rails
  part :services, files: %w[app/services/**], kind: :symbol
  part :payments_api, files: "app/payments/**", public: ["app/payments/api/**"]

  law "Jobs do not render" do
    jobs.must_not_call controllers
  end

  law "Payments stay behind their facade" do
    payments_api.stays_inside except: [:services]
    mode :advisory
    exempt "Legacy::Refund", owner: "ann", because: "migrating", since: "2024-05-01"
  end

  law "Models keep their budget" {
    models.at_most 40
    growth 2
    seen_in "38 models today"
  }

  use_recipe "layered", as: "shop" do
    bind :ui, files: "app/views/**"
  end
end
