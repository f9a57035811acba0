// Labels of the sections that other scripts of the page fill (routine, drops,
// account statistics, pack calculator, souls). Each of those scripts brings
// its own text table; these keep the navigation readable until then.

export const SECTION_TEXTS = {
  ru: {
    'nav.routine': 'Рутина',
    'nav.drops': 'Добыча',
    'nav.account': 'Аккаунт',
    'nav.packs': 'Паки',
    'nav.souls': 'Души',
  },
  en: {
    'nav.routine': 'Routine',
    'nav.drops': 'Drops',
    'nav.account': 'Account',
    'nav.packs': 'Packs',
    'nav.souls': 'Souls',
  },
};
